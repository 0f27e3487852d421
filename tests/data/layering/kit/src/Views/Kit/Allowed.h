#pragma once

#include "Engine/Support/Numbers.h"
#include "Platform/Logging.h"
