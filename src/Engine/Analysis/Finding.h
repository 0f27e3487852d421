#pragma once

#include "Engine/BSM/Uuid.h"

#include <array>
#include <algorithm>
#include <compare>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

// Ordered by raw value; comparisons compare the raw values.
enum class Severity : int { info = 0, low = 1, medium = 2, high = 3, critical = 4 };

inline constexpr std::array<Severity, 5> allSeverities = {Severity::info, Severity::low, Severity::medium,
                                                          Severity::high, Severity::critical};

inline constexpr int rawValue(Severity s)
{
    return static_cast<int>(s);
}

// The case for 0 to 4, nothing for any other value.
inline constexpr std::optional<Severity> severityFromRawValue(int64_t raw)
{
    if (raw < 0 || raw > 4) return std::nullopt;
    return static_cast<Severity>(raw);
}

// "Info", "Low", "Medium", "High", "Critical".
inline constexpr const char *severityTitle(Severity s)
{
    constexpr const char *titles[] = {"Info", "Low", "Medium", "High", "Critical"};
    return titles[rawValue(s)];
}

// A finding's text: the words of its rule, kept once for all the findings of that rule
// (`Detections::ruleWords`), or text of its own in one allocation (its length, then its
// characters). One tagged pointer where a string takes four words and a second allocation, so a
// finding stays small; it reads as the text it holds.
class FindingText {
public:
    FindingText() = default;
    FindingText(const char *text) : FindingText(std::string_view(text)) {}
    FindingText(const std::string &text) : FindingText(std::string_view(text)) {}
    explicit FindingText(std::string_view text)
    {
        if (text.empty()) return;
        auto *own = static_cast<char *>(::operator new(sizeof(uint32_t) + text.size()));
        const auto size = static_cast<uint32_t>(text.size());
        std::memcpy(own, &size, sizeof size);
        std::memcpy(own + sizeof size, text.data(), text.size());
        m_bits = reinterpret_cast<uintptr_t>(own) | ownedBit;
    }
    // Refers to `kept`, which must outlive every finding: only what ruleWords returns.
    static FindingText sharing(const std::string &kept)
    {
        FindingText text;
        text.m_bits = reinterpret_cast<uintptr_t>(&kept);
        return text;
    }

    FindingText(const FindingText &other) : m_bits(other.owned() ? FindingText(other.str()).release() : other.m_bits) {}
    FindingText(FindingText &&other) noexcept : m_bits(other.release()) {}
    FindingText &operator=(const FindingText &other)
    {
        if (this != &other) *this = FindingText(other);
        return *this;
    }
    FindingText &operator=(FindingText &&other) noexcept
    {
        if (this != &other) {
            free();
            m_bits = other.release();
        }
        return *this;
    }
    ~FindingText() { free(); }

    std::string_view str() const
    {
        if (!m_bits) return {};
        if (!owned()) return *reinterpret_cast<const std::string *>(m_bits);
        const char *own = ownText();
        uint32_t size;
        std::memcpy(&size, own, sizeof size);
        return {own + sizeof size, size};
    }
    operator std::string_view() const { return str(); }
    explicit operator std::string() const { return std::string(str()); }
    bool empty() const { return m_bits == 0; }
    // The rule's words, not a copy of its own.
    bool shared() const { return m_bits != 0 && !owned(); }

    // Beside any other text, so no comparison or join with one makes a FindingText first.
    template <class Text>
    static constexpr bool other =
        std::is_convertible_v<const Text &, std::string_view> && !std::is_same_v<Text, FindingText>;

    friend bool operator==(const FindingText &a, const FindingText &b) { return a.str() == b.str(); }
    template <class Text>
    requires other<Text>
    friend bool operator==(const FindingText &a, const Text &b) { return a.str() == std::string_view(b); }
    friend std::strong_ordering operator<=>(const FindingText &a, const FindingText &b) { return a.str() <=> b.str(); }
    friend std::string operator+(const FindingText &a, const FindingText &b)
    {
        return std::string(a.str()).append(b.str());
    }
    template <class Text>
    requires other<Text>
    friend std::string operator+(const FindingText &a, const Text &b)
    {
        return std::string(a.str()).append(std::string_view(b));
    }
    template <class Text>
    requires other<Text>
    friend std::string operator+(const Text &a, const FindingText &b)
    {
        return std::string(std::string_view(a)).append(b.str());
    }
    friend std::ostream &operator<<(std::ostream &out, const FindingText &text) { return out << text.str(); }

private:
    static constexpr uintptr_t ownedBit = 1; // both kinds are aligned, so the pointer's low bit is free

    bool owned() const { return (m_bits & ownedBit) != 0; }
    char *ownText() const { return reinterpret_cast<char *>(m_bits & ~ownedBit); }
    uintptr_t release() { return std::exchange(m_bits, 0); }
    void free()
    {
        if (owned()) ::operator delete(ownText());
        m_bits = 0;
    }

    uintptr_t m_bits = 0;
};
static_assert(sizeof(FindingText) == sizeof(void *));
static_assert(alignof(std::string) > 1 && __STDCPP_DEFAULT_NEW_ALIGNMENT__ > 1);

// The records behind a finding, by id, in the order the rule gave them. Most findings name one
// record, which is kept in place; more are kept in one allocation of their own.
class RecordIDs {
public:
    RecordIDs() = default;
    RecordIDs(std::initializer_list<int64_t> ids) : RecordIDs(std::span<const int64_t>(ids.begin(), ids.size())) {}
    RecordIDs(const std::vector<int64_t> &ids) : RecordIDs(std::span<const int64_t>(ids)) {}
    explicit RecordIDs(std::span<const int64_t> ids) : m_size(ids.size())
    {
        if (m_size == 1) m_one = ids.front();
        else if (m_size > 1) m_many = static_cast<int64_t *>(std::memcpy(new int64_t[m_size], ids.data(), m_size * 8));
    }
    RecordIDs(const RecordIDs &other) : RecordIDs(std::span<const int64_t>(other.begin(), other.size())) {}
    RecordIDs(RecordIDs &&other) noexcept : m_many(other.m_many), m_size(std::exchange(other.m_size, 0)) {}
    RecordIDs &operator=(const RecordIDs &other)
    {
        if (this != &other) *this = RecordIDs(other);
        return *this;
    }
    RecordIDs &operator=(RecordIDs &&other) noexcept
    {
        std::swap(m_many, other.m_many);
        std::swap(m_size, other.m_size);
        return *this;
    }
    ~RecordIDs()
    {
        if (m_size > 1) delete[] m_many;
    }

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const int64_t *begin() const { return m_size > 1 ? m_many : &m_one; }
    const int64_t *end() const { return begin() + m_size; }
    int64_t operator[](size_t i) const { return begin()[i]; }
    int64_t front() const { return *begin(); }
    int64_t back() const { return end()[-1]; }
    std::vector<int64_t> toVector() const { return {begin(), end()}; }

    friend bool operator==(const RecordIDs &a, const RecordIDs &b) { return std::ranges::equal(a, b); }
    friend bool operator==(const RecordIDs &a, const std::vector<int64_t> &b) { return std::ranges::equal(a, b); }

private:
    union {
        int64_t m_one;
        int64_t *m_many = nullptr;
    };
    size_t m_size = 0;
};

// One detection result. It names its records by id only, so it survives rebuilds.
struct Finding {
    Uuid id;
    FindingText rule;
    FindingText category;  // ATT&CK tactic
    FindingText technique; // ATT&CK technique id; empty when there is none
    double time = 0;
    FindingText summary;
    FindingText explanation;
    RecordIDs recordIDs;
    std::string user;
    Severity severity = Severity::info;
};
// Findings are many: their size shows in every loaded trail.
static_assert(sizeof(Finding) == 120);
