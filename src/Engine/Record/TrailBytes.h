#pragma once

#include "Engine/Record/FileMapping.h"
#include "Engine/Support/Memory.h"

#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

// Room for a trail's bytes. Growing it leaves the new bytes uninitialised, since a read is about
// to fill them.
using TrailByteVector = std::vector<uint8_t, Memory::UninitialisedAllocator<uint8_t>>;

// A trail's bytes, in memory or a large file's pages mapped in place. Never copied: its bytes
// stay where they are for as long as it lives.
class TrailBuffer {
public:
    TrailBuffer(TrailByteVector bytes) : m_bytes(std::move(bytes)), m_data(m_bytes.data()), m_size(m_bytes.size()) {}
    template <std::input_iterator Iterator>
    TrailBuffer(Iterator first, Iterator last) : TrailBuffer(TrailByteVector(first, last))
    {}
    TrailBuffer(size_t count, uint8_t value) : TrailBuffer(TrailByteVector(count, value)) {}
    // `name` is the file's, as a sentence about it names it.
    TrailBuffer(std::unique_ptr<FileMapping> mapping, std::string name)
        : m_mapping(std::move(mapping)), m_data(m_mapping->data()), m_size(m_mapping->size()), m_name(std::move(name))
    {}
    TrailBuffer(const TrailBuffer &) = delete;
    TrailBuffer &operator=(const TrailBuffer &) = delete;

    const uint8_t *data() const { return m_data; }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const uint8_t *begin() const { return m_data; }
    const uint8_t *end() const { return m_data + m_size; }
    // The file's pages, when they are mapped rather than read.
    const FileMapping *mapping() const { return m_mapping.get(); }
    // The mapped file's name; empty for bytes in memory.
    const std::string &name() const { return m_name; }

private:
    TrailByteVector m_bytes;
    std::unique_ptr<FileMapping> m_mapping;
    const uint8_t *m_data;
    size_t m_size;
    // Last: what every record's read touches stays in the object's first line.
    std::string m_name;
};

// A trail's bytes, read once and shared by every record decoded from them: records keep windows
// into them rather than copies.
using TrailBytes = std::shared_ptr<const TrailBuffer>;

// Whether every byte read from `trail` so far was its file's: false only for a file used in place
// that another program changed before its bytes could be kept, which reads as zeros. Asked after
// the reads it vouches for, once for all of them; bytes in memory always held.
inline bool heldUnchanged(const TrailBuffer *trail)
{
    return !trail || !trail->mapping() || trail->mapping()->heldUnchanged();
}

// What a gesture that read such a trail says instead of what it read: "Could not copy the
// record: big.bsm was changed by another program before its records could be kept. Open it again
// to read it as it is now." `failed` is the first part, `trail` the file's name.
inline std::string lostTrailSentence(const std::string &failed, const std::string &trail)
{
    return failed + ": " + (trail.empty() ? std::string("A trail file") : trail)
           + " was changed by another program before its records could be kept. Open it again to read it as it is "
             "now.";
}
