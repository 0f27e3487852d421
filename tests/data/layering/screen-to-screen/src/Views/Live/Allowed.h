#pragma once

#include "Views/Kit/Shared.h"
#include "Views/Records/Shared.h"
#include "Views/Live/Panel.h"
