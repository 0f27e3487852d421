#pragma once

#include "../Records/TokenRow.h"
