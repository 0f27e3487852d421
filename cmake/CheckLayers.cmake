cmake_minimum_required(VERSION 3.25)

# Fails when a source file includes a header of a higher layer, when the engine includes Qt, when
# a layer below the views includes Qt Widgets, when a screen's folder below Views/ includes
# another's (what screens share lives in Views/Kit/ and Views/Records/, which include no screen),
# when the kit includes what knows of audit trails (see kit_may_include), or when one of the
# store's parts includes the store (AuditStore is the façade over them; they know nothing of it).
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
# that show records, tokens and findings are Views/Records/.
set(kit_may_include "^(Views/Kit/|Engine/Support/|Platform/)")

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

# The folder directly below Views/ that holds path ("Events", "Components"), or "" for the shell's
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
    file(STRINGS "${SOURCE_DIR}/${file}" includes REGEX "^[ \t]*#[ \t]*include")
    foreach(line ${includes})
        if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
            set(target "${CMAKE_MATCH_1}")
            if(target MATCHES "\\.moc$|^moc_|^ui_")
                continue()
            endif()
            if(NOT EXISTS "${SOURCE_DIR}/${target}")
                string(APPEND problems "  ${file}: includes \"${target}\", which is not a path below src/\n")
                continue()
            endif()
            layer_of("${target}" target_rank target_name)
            if(target_rank STREQUAL "")
                continue()
            endif()
            if(target_rank GREATER rank OR (target_rank EQUAL rank AND NOT target_name STREQUAL name))
                string(APPEND problems "  ${file}: includes \"${target}\" of a higher layer\n")
            endif()
            if(file MATCHES "^Views/Kit/" AND NOT target MATCHES "${kit_may_include}")
                string(APPEND problems "  ${file}: includes \"${target}\", but the kit includes nothing that knows of audit trails\n")
            endif()
            if(target STREQUAL "Store/AuditStore.h" AND file MATCHES "^Store/" AND NOT file MATCHES "^Store/AuditStore\\.")
                string(APPEND problems "  ${file}: includes \"Store/AuditStore.h\"; a store part may not include the store\n")
            endif()
            views_folder_of("${file}" from_folder)
            views_folder_of("${target}" to_folder)
            if(NOT from_folder STREQUAL "" AND NOT to_folder STREQUAL ""
               AND NOT to_folder IN_LIST shared_folders AND NOT to_folder STREQUAL from_folder)
                string(APPEND problems "  ${file}: includes \"${target}\", another screen's own header; shared widgets go in Views/Kit/ or Views/Records/\n")
            endif()
        elseif(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
            set(target "${CMAKE_MATCH_1}")
            if(name MATCHES "^Engine/")
                if(target MATCHES "^Q")
                    string(APPEND problems "  ${file}: includes <${target}>, but the engine does not use Qt\n")
                endif()
            elseif(rank LESS widgets_only_from)
                is_widget_header("${target}" widget)
                if(widget)
                    string(APPEND problems "  ${file}: includes <${target}>, but only App and Views use Qt Widgets\n")
                endif()
            endif()
        endif()
    endforeach()
endforeach()

if(problems)
    message(FATAL_ERROR "Layering broken:\n${problems}")
endif()
