#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <stdlib.h>

// A folder of its own on a file system whose files can be leased: memory where it is mounted
// (the temporary folder may be an overlay, whose files are never mapped), else the temporary one.
// Removed with what it holds, children's files included, when the scope ends.
class LeasableFolder {
public:
    explicit LeasableFolder(const char *prefix = "mapping")
    {
        for (const std::string &base : {std::string("/dev/shm"), testing::TempDir()}) {
            std::string pattern = base + (base.ends_with('/') ? "" : "/") + prefix + "-XXXXXX";
            if (::mkdtemp(pattern.data())) {
                m_path = pattern;
                return;
            }
        }
    }
    ~LeasableFolder()
    {
        if (!m_path.empty()) std::system(("rm -rf '" + m_path + "'").c_str());
    }
    LeasableFolder(const LeasableFolder &) = delete;
    LeasableFolder &operator=(const LeasableFolder &) = delete;

    std::string file(const std::string &name) const { return m_path + "/" + name; }
    const std::string &path() const { return m_path; }

private:
    std::string m_path;
};
