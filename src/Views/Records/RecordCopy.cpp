/*
 * Wraps the maker so the refusal, when given, is asked right after the text is made and on the
 * same thread; a record up to copyAtOnceLimit bytes lands its copy at once, and a bigger one is
 * made on the pool.
 */
#include "Views/Records/RecordCopy.h"

#include "Views/Kit/Clipboard.h"

#include <utility>

void copyRecordText(size_t recordBytes, std::function<QString()> make, std::function<QString()> refusal,
                    std::function<void(const QString &)> refuse)
{
    auto made = [make = std::move(make), refusal = std::move(refusal)]() -> CopyMade {
        QString text = make();
        if (refusal)
            if (QString sentence = refusal(); !sentence.isEmpty()) return {std::move(sentence), true};
        return {std::move(text), false};
    };
    if (recordBytes <= copyAtOnceLimit) {
        landCopy(made(), refuse);
        return;
    }
    copyOnPool(std::move(made), std::move(refuse));
}
