#pragma once

#include "Views/Records/Badge.h"
