#pragma once

#include <Views/Records/TokenRow.h>
