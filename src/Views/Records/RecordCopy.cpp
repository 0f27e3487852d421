#include "Views/Records/RecordCopy.h"

#include "Views/Kit/Clipboard.h"

#include <utility>

void copyRecordText(size_t recordBytes, std::function<QString()> make)
{
    if (recordBytes <= copyAtOnceLimit) {
        copyToClipboard(make());
        return;
    }
    copyOnPool(std::move(make));
}
