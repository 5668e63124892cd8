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
korvane_module(argparse      DIR support DEPS error text pyrepr)
korvane_module(profiler      DIR support DEPS error)
korvane_module(pypath        DIR support DEPS text)

# --- token layer ---------------------------------------------------------------
korvane_module(_errors       DIR .       DEPS error node_root)
korvane_module(lexer         DIR .       DEPS _errors node_root text regex pyrepr fixed_format)
korvane_module(_literals     DIR .)
korvane_module(interfaces    DIR core    DEPS _errors node_root)
korvane_module(lexeme_feed   DIR core    DEPS interfaces lexer text)
korvane_module(node_maker    DIR core    DEPS _errors node_root json)
korvane_module(registry      DIR core    DEPS interfaces error)

# --- models --------------------------------------------------------------------
korvane_module(node_root     DIR models  DEPS json)
korvane_module(statement_base DIR models/statements DEPS node_root json)
korvane_module(expressions   DIR models/statements DEPS node_root json)
korvane_module(io            DIR models/statements DEPS statement_base text)
korvane_module(control       DIR models/statements DEPS statement_base expressions error text)
korvane_module(arithmetic    DIR models/statements DEPS statement_base expressions)
korvane_module(call          DIR models/statements DEPS statement_base)
korvane_module(condition_nodes DIR models/statements DEPS expressions)
korvane_module(select_node   DIR models/statements DEPS statement_base json)
korvane_module(field_model   DIR models  DEPS node_root json text regex)
korvane_module(sql_nodes     DIR models  DEPS statement_base node_root error json text regex)
korvane_module(program       DIR models  DEPS node_root statement_base control call arithmetic field_model sql_nodes error json text regex)

# --- preprocess ----------------------------------------------------------------
korvane_module(fixed_format  DIR preprocess DEPS error text)
korvane_module(conditional   DIR preprocess DEPS text profiler)

# --- parsers -------------------------------------------------------------------
korvane_module(base          DIR parsers/divisions DEPS interfaces lexer _errors text)
korvane_module(_utils        DIR parsers/statements DEPS base interfaces lexeme_feed lexer node_maker _errors text logger)
korvane_module(_conditions   DIR parsers/statements DEPS _utils condition_nodes expressions _literals _errors text)
korvane_module(para_limits   DIR parsers/divisions DEPS _utils lexer text)
korvane_module(regain        DIR parsers/divisions DEPS para_limits base _utils _errors logger pyrepr text)
korvane_module(verb_table    DIR parsers/divisions DEPS registry)
korvane_module(procedure     DIR parsers/divisions DEPS base regain para_limits verb_table registry _utils lexeme_feed node_maker program field_model logger pyrepr text)
korvane_module(assign_clauses DIR parsers/divisions DEPS base select_node _literals interfaces lexer node_root json text)
korvane_module(config_parts  DIR parsers/divisions DEPS assign_clauses interfaces json text)
korvane_module(identification DIR parsers/divisions DEPS base program interfaces lexer _errors json text)
korvane_module(fdsd_clauses  DIR parsers/divisions DEPS interfaces lexer json text)
korvane_module(tier_items    DIR parsers/divisions DEPS _utils field_model sql_nodes interfaces lexer text)
korvane_module(data_entries  DIR parsers/divisions DEPS assign_clauses tier_items field_model _literals interfaces lexer text)
korvane_module(ibm_flavor    DIR dialects DEPS node_root statement_base json text)

# The parser front end: parse_cobol, its host parser and division drivers.
korvane_module(parser        DIR .       DEPS lexer lexeme_feed interfaces fixed_format program field_model base procedure identification assign_clauses config_parts fdsd_clauses data_entries registry _errors text json)

# --- analyses and generators ---------------------------------------------------

# --- command line --------------------------------------------------------------
korvane_module(profiling     DIR .       DEPS json profiler)
korvane_module(parse         DIR cli     DEPS argparse json text pyrepr profiling conditional fixed_format lexer node_root _errors parser program)
korvane_program(korvane SOURCES src/korvane/cli/main.cpp src/korvane/cli/alloc_tracer.cpp DEPS parse profiler)
