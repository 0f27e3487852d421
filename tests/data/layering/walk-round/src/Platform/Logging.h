#pragma once

#include "Engine/Support/Numbers.h"
#include <Engine/Support/../Support/Numbers.h>
