#pragma once

#include <Engine/Record/AuditRecord.h>
