#include "korvane/support/json.hpp"
