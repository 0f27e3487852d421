#pragma once

#include <QString>

// The widest user label of the sample trail: an audit user acting as root.
QString widestSampleUser();
