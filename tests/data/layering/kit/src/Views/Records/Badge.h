#pragma once

#include "Engine/Analysis/Finding.h"
#include "Views/Kit/Allowed.h"
