cmake_minimum_required(VERSION 3.25)

# Fails when a source file includes a header of a higher layer, when the engine includes Qt, when
# a layer below the views includes Qt Widgets, when a screen's folder below Views/ includes
# another's (what screens share lives in Views/Kit/ and Views/Records/, which include no screen),
# when the kit includes what knows of audit trails (see kit_may_include), when the platform
# includes the engine beyond its support (see platform_may_include_of_engine), or when one of the
# store's parts includes the store (AuditStore is the façade over them; they know nothing of it).
# An include of the source tree is read however it is written: quoted or in angle brackets
# (<Store/AuditStore.h> finds src/ as "Store/AuditStore.h" does), with "." and ".." taken out
# before the rules are applied; a quoted one that the compiler would find beside the including
# file (which it tries before src/) fails, since include paths start at src/.
# Run as:
#   cmake -DSOURCE_DIR=<tree>/src -DWIDGET_HEADER_DIRS=<dirs> -DLOWER_HEADER_DIRS=<dirs> -P CheckLayers.cmake
# A widget header is any name that Qt's widget modules install (WIDGET_HEADER_DIRS, their include
# folders: <QTableView>, <qtableview.h>, <QtWidgets/...>), less those that the modules below the
# views install too (LOWER_HEADER_DIRS: QtWidgets keeps <qaction.h> to forward to QtGui).
#
# Layers, lowest first. A file may include its own layer and any lower one; layers of equal rank
# may not include each other. App (start-up, menus) sits above the window and screens it builds.
set(layers
    "Engine/Support/ 0"
    "Engine/BSM/ 1"
    "Engine/Record/ 2"
    "Engine/Parser/ 3"
    "Engine/Analysis/ 4"
    "Engine/Export/ 5"
    "Engine/Capture/ 5"
    "Platform/ 6"
    "Services/ 7"
    "Store/ 8"
    "App/ 10"
    "Views/ 9")
set(widgets_only_from 9)
# The folders below Views/ that the screens share.
set(shared_folders Kit Records)
# The widget kit knows nothing of audit trails: of the source tree it includes only itself, the
# engine's support (files, numbers, the calendar, the worker pool) and the platform. The widgets
# that show records, tokens and findings are Views/Records/. Only includes are read here: that no
# kit file knows of audit trails in its own code (roles, links, sample texts) is kept by review.
set(kit_may_include "^(Views/Kit/|Engine/Support/|Platform/)")
# The platform ranks above the whole engine but uses only its support, so that what the kit may
# include knows nothing of audit trails either.
set(platform_may_include_of_engine "^Engine/Support/")

get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)
if(NOT IS_DIRECTORY "${SOURCE_DIR}")
    message(FATAL_ERROR "SOURCE_DIR must name the src folder")
endif()

function(layer_of path out_rank out_name)
    foreach(entry ${layers})
        separate_arguments(parts UNIX_COMMAND "${entry}")
        list(GET parts 0 prefix)
        list(GET parts 1 rank)
        string(FIND "${path}" "${prefix}" at)
        if(at EQUAL 0)
            set(${out_rank} ${rank} PARENT_SCOPE)
            set(${out_name} ${prefix} PARENT_SCOPE)
            return()
        endif()
    endforeach()
    set(${out_rank} "" PARENT_SCOPE)
    set(${out_name} "" PARENT_SCOPE)
endfunction()

# The folder directly below Views/ that holds path ("Events", "Kit"), or "" for the shell's
# own files in Views/ and for paths outside it.
function(views_folder_of path out)
    if(path MATCHES "^Views/([^/]+)/")
        set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
    else()
        set(${out} "" PARENT_SCOPE)
    endif()
endfunction()

set(widget_headers "")
set(widget_modules "")
foreach(dir ${WIDGET_HEADER_DIRS})
    get_filename_component(module "${dir}" NAME)
    list(APPEND widget_modules "${module}")
    file(GLOB names LIST_DIRECTORIES false RELATIVE "${dir}" "${dir}/*")
    list(APPEND widget_headers ${names})
endforeach()
if(widget_headers)
    foreach(dir ${LOWER_HEADER_DIRS})
        file(GLOB names LIST_DIRECTORIES false RELATIVE "${dir}" "${dir}/*")
        if(names)
            list(REMOVE_ITEM widget_headers ${names})
        endif()
    endforeach()
else()
    message(NOTICE "No Qt widget headers given (WIDGET_HEADER_DIRS): includes of Qt Widgets are not checked")
endif()

function(is_widget_header header out)
    string(REGEX MATCH "^[^/]+" first "${header}")
    if(header IN_LIST widget_headers OR (header MATCHES "/" AND first IN_LIST widget_modules))
        set(${out} TRUE PARENT_SCOPE)
    else()
        set(${out} FALSE PARENT_SCOPE)
    endif()
endfunction()

# The top folders of the source tree: an include in angle brackets that starts with one of them
# names a project header.
set(top_folders "")
foreach(entry ${layers})
    string(REGEX MATCH "^[^/]+" top "${entry}")
    list(APPEND top_folders "${top}")
endforeach()
file(GLOB entries LIST_DIRECTORIES true RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*")
foreach(entry ${entries})
    if(IS_DIRECTORY "${SOURCE_DIR}/${entry}")
        list(APPEND top_folders "${entry}")
    endif()
endforeach()
list(REMOVE_DUPLICATES top_folders)

# The path below src/ that an include written as spelled names, with "." and ".." taken out; ""
# when it names no file there.
function(source_path spelled out)
    set(${out} "" PARENT_SCOPE)
    if(NOT EXISTS "${SOURCE_DIR}/${spelled}" OR IS_DIRECTORY "${SOURCE_DIR}/${spelled}")
        return()
    endif()
    cmake_path(SET full NORMALIZE "${SOURCE_DIR}/${spelled}")
    file(RELATIVE_PATH relative "${SOURCE_DIR}" "${full}")
    if(NOT relative MATCHES "^\\.\\./")
        set(${out} "${relative}" PARENT_SCOPE)
    endif()
endfunction()

set(problems "")
file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")
if(NOT files)
    message(FATAL_ERROR "No sources below ${SOURCE_DIR}")
endif()
foreach(file ${files})
    layer_of("${file}" rank name)
    if(rank STREQUAL "")
        string(APPEND problems "  ${file}: in no layer folder\n")
        continue()
    endif()
    get_filename_component(folder "${file}" DIRECTORY)
    file(STRINGS "${SOURCE_DIR}/${file}" includes REGEX "^[ \t]*#[ \t]*include")
    foreach(line ${includes})
        if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
            set(spelled "${CMAKE_MATCH_1}")
            set(shown "\"${spelled}\"")
            if(spelled MATCHES "\\.moc$|^moc_|^ui_")
                continue()
            endif()
            if(EXISTS "${SOURCE_DIR}/${folder}/${spelled}" AND NOT IS_DIRECTORY "${SOURCE_DIR}/${folder}/${spelled}")
                string(APPEND problems "  ${file}: includes ${shown}, which the compiler finds beside it; include paths start at src/\n")
                continue()
            endif()
        elseif(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
            set(spelled "${CMAKE_MATCH_1}")
            set(shown "<${spelled}>")
            string(REGEX MATCH "^[^/]+" first "${spelled}")
            source_path("${spelled}" target)
            if(NOT first IN_LIST top_folders AND target STREQUAL "")
                # A library's header.
                if(name MATCHES "^Engine/")
                    if(spelled MATCHES "^Q")
                        string(APPEND problems "  ${file}: includes ${shown}, but the engine does not use Qt\n")
                    endif()
                elseif(rank LESS widgets_only_from)
                    is_widget_header("${spelled}" widget)
                    if(widget)
                        string(APPEND problems "  ${file}: includes ${shown}, but only App and Views use Qt Widgets\n")
                    endif()
                endif()
                continue()
            endif()
        else()
            continue()
        endif()

        # A header of the source tree, under the rules below by its path with "." and ".." taken out.
        source_path("${spelled}" target)
        if(target STREQUAL "")
            string(APPEND problems "  ${file}: includes ${shown}, which is not a path below src/\n")
            continue()
        endif()
        if(NOT target STREQUAL spelled)
            string(APPEND shown " (${target})")
        endif()
        layer_of("${target}" target_rank target_name)
        if(target_rank STREQUAL "")
            continue()
        endif()
        if(target_rank GREATER rank OR (target_rank EQUAL rank AND NOT target_name STREQUAL name))
            string(APPEND problems "  ${file}: includes ${shown} of a higher layer\n")
        endif()
        if(file MATCHES "^Views/Kit/" AND NOT target MATCHES "${kit_may_include}")
            string(APPEND problems "  ${file}: includes ${shown}, but the kit includes nothing that knows of audit trails\n")
        endif()
        if(file MATCHES "^Platform/" AND target MATCHES "^Engine/" AND NOT target MATCHES "${platform_may_include_of_engine}")
            string(APPEND problems "  ${file}: includes ${shown}, but the platform uses only the engine's support\n")
        endif()
        if(target STREQUAL "Store/AuditStore.h" AND file MATCHES "^Store/" AND NOT file MATCHES "^Store/AuditStore\\.")
            string(APPEND problems "  ${file}: includes ${shown}; a store part may not include the store\n")
        endif()
        views_folder_of("${file}" from_folder)
        views_folder_of("${target}" to_folder)
        if(NOT from_folder STREQUAL "" AND NOT to_folder STREQUAL ""
           AND NOT to_folder IN_LIST shared_folders AND NOT to_folder STREQUAL from_folder)
            string(APPEND problems "  ${file}: includes ${shown}, another screen's own header; shared widgets go in Views/Kit/ or Views/Records/\n")
        endif()
    endforeach()
endforeach()

if(problems)
    message(FATAL_ERROR "Layering broken:\n${problems}")
endif()
