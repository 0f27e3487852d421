#pragma once

#include "Engine/Record/../../Store/AuditStore.h"
