#pragma once

#include "Platform/Reach.h"
