#pragma once

#include <Engine/Support/Numbers.h>
#include <Platform/Logging.h>
#include "./Views/Kit/Plain.h"
#include <Views/Records/../Kit/Plain.h>
#include <QString>
#include <vector>
