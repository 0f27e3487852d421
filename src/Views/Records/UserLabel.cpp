#include "Views/Records/UserLabel.h"

QString widestSampleUser()
{
    return QString::fromUtf8("orvik \u2192 root");
}
