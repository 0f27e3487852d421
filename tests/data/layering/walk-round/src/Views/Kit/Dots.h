#pragma once

#include "Views/Kit/../Records/TokenRow.h"
