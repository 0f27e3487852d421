#pragma once

#include "Engine/Analysis/Finding.h"
