// The framework is header-only templates; instantiating the value kinds that
// every model uses here keeps their compile errors in this library.
#include "Configuration/Configuration.h"

#include <string>

template struct config::Constraint<float>;
template struct config::Constraint<int>;
template struct config::Constraint<bool>;
template struct config::Constraint<std::string>;

template class range::Range<float>;
template class range::Range<int>;
template class range::Range<bool>;
template class range::Range<std::string>;
