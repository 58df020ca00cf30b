#pragma once

// Everything a configuration model needs from the framework.
#include "Configuration/Codes.h"
#include "Configuration/ConfigurationStore.h"
#include "Configuration/Constraint.h"
#include "Configuration/IDataSignal.h"
#include "Configuration/IParameter.h"
#include "Configuration/Parameter.h"
#include "Configuration/ParameterProperties.h"
#include "Configuration/Unit.h"
#include "Configuration/UpdateParameterState.h"
#include "Utilities/Ranges.h"
