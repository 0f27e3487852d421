#pragma once

#include <QString>

#include <cstddef>
#include <functional>

// A record of up to this many bytes has its copies made at once; a bigger one's on the pool.
inline constexpr size_t copyAtOnceLimit = 64 * 1024;
// A copy of one of a record's texts: make() runs at once for a small record, and on the pool for
// a big one, copied when it is done unless another copy was asked for meanwhile. `refusal`, when
// given, is asked on make's thread once the text is made: a sentence from it stands instead of
// the text (what make read was not the record), and goes to `refuse`, on the main thread, while
// the clipboard keeps what it held.
void copyRecordText(size_t recordBytes, std::function<QString()> make, std::function<QString()> refusal = {},
                    std::function<void(const QString &)> refuse = {});
