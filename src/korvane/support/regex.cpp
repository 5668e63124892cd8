#include "korvane/support/regex.hpp"
