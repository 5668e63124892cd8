# Every korvane module and what it links, in one table. Links run one way:
# cli -> generators/analyses -> preprocess/parsers -> models -> token layer
# -> support. A module is <DIR>/<name>.cpp plus <DIR>/<name>_*.cpp.
#
#              name          DIR        DEPS (korvane modules) / LIBS (outside)

# --- support: general facilities with no COBOL knowledge ---------------------
korvane_module(error         DIR support)
korvane_module(text          DIR support DEPS error LIBS ICU::uc ICU::i18n)
korvane_module(json          DIR support DEPS error text LIBS nlohmann_json::nlohmann_json)
korvane_module(regex         DIR support DEPS error text LIBS PkgConfig::PCRE2)
korvane_module(pyrepr        DIR support DEPS text)
korvane_module(logger        DIR support)

# --- token layer ---------------------------------------------------------------
korvane_module(_errors       DIR .       DEPS error node_root)
korvane_module(lexer         DIR .       DEPS _errors node_root text regex)

# --- models --------------------------------------------------------------------
korvane_module(node_root     DIR models  DEPS json)

# --- preprocess ----------------------------------------------------------------

# --- parsers -------------------------------------------------------------------

# --- analyses and generators ---------------------------------------------------

# --- command line --------------------------------------------------------------
