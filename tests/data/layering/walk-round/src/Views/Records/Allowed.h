#pragma once

#include <Engine/Analysis/Finding.h>
#include "Views/Kit/../Kit/Plain.h"
