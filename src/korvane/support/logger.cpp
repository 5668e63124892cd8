#include "korvane/support/logger.hpp"
