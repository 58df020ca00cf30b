#pragma once

#include <cstdint>

// Physical unit code of a parameter value. The framework only passes it on;
// the codes are given by the parameter specification of the model. Same type
// as the Unit of the exported C interface.
using Unit = std::int32_t;
