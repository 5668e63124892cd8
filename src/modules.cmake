# Every korvane module and what it links, in one table, grouped by layer from
# the bottom up. Links run one way: a module uses modules of its own layer and
# of the layers below it, never above (scripts/check_layers.py checks the
# table and every include against it):
#
#   support -> AST base -> token layer -> parsing core -> models -> preprocess
#   -> parsers -> front end -> analysis -> generators -> cli
#
# Analyses (analysis, analysis/program_flow) use models and other analyses
# only, never preprocess, parsers or the front end: the commands parse.
# Generators (generators, generators/data) may also load a program through the
# front end's entry points (parser, parse_expanded), never a parser or
# preprocess module. A module is <DIR>/<name>.cpp plus <DIR>/<name>_*.cpp.
#
#              name          DIR        DEPS (korvane modules) / LIBS (outside)

# --- support: general facilities with no COBOL knowledge ---------------------
korvane_layer(support)
korvane_module(error         DIR support)
korvane_module(text          DIR support HEADERS optional_text word_hash DEPS error LIBS ICU::uc ICU::i18n)
korvane_module(json          DIR support DEPS error text LIBS nlohmann_json::nlohmann_json)
korvane_module(regex         DIR support DEPS error text LIBS PkgConfig::PCRE2)
korvane_module(pyrepr        DIR support DEPS text)
korvane_module(files         DIR support DEPS pyrepr error)
korvane_module(logger        DIR support)
korvane_module(argparse      DIR support DEPS error text pyrepr)
korvane_module(profiler      DIR support DEPS error files)
korvane_module(pypath        DIR support DEPS text)
korvane_module(similarity    DIR support DEPS text)
korvane_module(csv           DIR support)
# Exact decimals with Python decimal semantics.
korvane_module(decimal       DIR support DEPS error LIBS PkgConfig::GMP)
korvane_module(saturate      DIR support)
# Seeded draws that are the same on every standard library.
korvane_module(random        DIR support)
# One parse's nodes in blocks of their own, freed with the last of them.
korvane_module(arena         DIR support)

# --- AST base: source locations and the node base -----------------------------
korvane_layer(ast)
korvane_module(node_root     DIR models  HEADERS source_location DEPS json arena)
korvane_module(rounding      DIR support)

# --- token layer ---------------------------------------------------------------
korvane_layer(token)
korvane_module(_errors       DIR .       DEPS error node_root)
korvane_module(lexer         DIR .       HEADERS token token_kind DEPS profiler _errors node_root text pyrepr)
korvane_module(_literals     DIR .)

# --- parsing core: token stream, parser interfaces, node factory ---------------
korvane_layer(core)
korvane_module(interfaces    DIR core    DEPS _errors lexer node_root)
korvane_module(lexeme_feed   DIR core    DEPS interfaces lexer text)
korvane_module(node_maker    DIR core    DEPS _errors node_root json)
korvane_module(registry      DIR core    DEPS interfaces lexer error)

# --- statement and program models ----------------------------------------------
korvane_layer(models)
korvane_module(statement_base DIR models/statements DEPS node_root json)
korvane_module(expressions   DIR models/statements DEPS node_root json)
korvane_module(io            DIR models/statements DEPS statement_base text)
korvane_module(control       DIR models/statements DEPS statement_base expressions error text)
korvane_module(arithmetic    DIR models/statements DEPS statement_base expressions)
korvane_module(call          DIR models/statements DEPS statement_base)
korvane_module(condition_nodes DIR models/statements DEPS expressions)
korvane_module(select_node   DIR models/statements DEPS statement_base json)
korvane_module(data_nodes    DIR models/statements DEPS statement_base json)
korvane_module(simple_nodes  DIR models/statements DEPS statement_base json)
korvane_module(display_node  DIR models/statements DEPS statement_base json)
korvane_module(sort_invoke_nodes DIR models/statements DEPS statement_base json)
korvane_module(markup_node   DIR models/statements DEPS statement_base json)
korvane_module(heap_nodes    DIR models/statements DEPS statement_base json)
# What each statement reads and writes: the one answer analyses ask.
korvane_module(data_access   DIR models/statements DEPS node_root expressions control arithmetic call condition_nodes data_nodes display_node io markup_node simple_nodes sort_invoke_nodes heap_nodes sql_nodes text)
korvane_module(field_model   DIR models  DEPS node_root json text regex saturate)
korvane_module(sql_nodes     DIR models  DEPS statement_base node_root error json text regex)
korvane_module(program       DIR models  DEPS node_root statement_base control call arithmetic field_model sql_nodes error json text regex)

# The IBM Enterprise dialect: vocabulary, data types and its EXEC nodes.
korvane_module(ibm_flavor    DIR dialects DEPS _errors node_root statement_base field_model program json text)

# --- preprocess ----------------------------------------------------------------
korvane_layer(preprocess)
korvane_module(fixed_format  DIR preprocess DEPS profiler error text)
korvane_module(conditional   DIR preprocess DEPS text profiler)
korvane_module(copy_errors   DIR preprocess DEPS error)
korvane_module(copy_lexer    DIR preprocess DEPS text)
korvane_module(lib_finder    DIR preprocess DEPS copy_errors pypath similarity text)
korvane_module(word_swap     DIR preprocess DEPS copy_lexer text)
korvane_module(include_engine DIR preprocess DEPS profiler lib_finder word_swap copy_lexer copy_errors fixed_format conditional json text LIBS ICU::uc)

# --- parsers -------------------------------------------------------------------
korvane_layer(parsers)
korvane_module(base          DIR parsers/divisions DEPS interfaces lexer _errors text)
korvane_module(_utils        DIR parsers/statements DEPS base interfaces lexeme_feed lexer node_maker _errors _literals text logger saturate)
korvane_module(_conditions   DIR parsers/statements DEPS _utils condition_nodes _literals text)
korvane_module(para_limits   DIR parsers/divisions DEPS _utils lexer text)
korvane_module(regain        DIR parsers/divisions DEPS para_limits base _utils _errors logger pyrepr text)
korvane_module(verb_table    DIR parsers/divisions DEPS registry)
korvane_module(procedure     DIR parsers/divisions DEPS profiler base regain para_limits verb_table registry _utils lexeme_feed program field_model logger pyrepr text)
korvane_module(assign_clauses DIR parsers/divisions DEPS base _utils select_node _literals interfaces lexer node_root json text saturate)
korvane_module(config_parts  DIR parsers/divisions DEPS assign_clauses interfaces json text)
korvane_module(identification DIR parsers/divisions DEPS base program interfaces lexer json text)
korvane_module(fdsd_clauses  DIR parsers/divisions DEPS interfaces lexer json text saturate)
korvane_module(tier_items    DIR parsers/divisions DEPS _utils field_model sql_nodes interfaces lexer text)
korvane_module(data_entries  DIR parsers/divisions DEPS assign_clauses tier_items field_model sql_nodes _literals interfaces lexer text)
korvane_module(embedded_blocks DIR parsers/statements DEPS _utils interfaces lexer node_root sql_nodes json text)
korvane_link(verb_table embedded_blocks)
korvane_module(markup_verbs  DIR parsers/statements DEPS _utils markup_node interfaces)
korvane_link(verb_table markup_verbs)
korvane_module(shift_verb    DIR parsers/statements DEPS _utils data_nodes data_access _literals interfaces)
korvane_link(verb_table shift_verb)
korvane_module(setting_verb  DIR parsers/statements DEPS _utils data_nodes interfaces)
korvane_link(verb_table setting_verb)
korvane_module(fill_scan_verbs DIR parsers/statements DEPS _utils data_nodes interfaces)
korvane_link(verb_table fill_scan_verbs)
korvane_module(concat_verbs  DIR parsers/statements DEPS _utils data_nodes interfaces)
korvane_link(verb_table concat_verbs)
korvane_module(plain_verbs   DIR parsers/statements DEPS _utils simple_nodes interfaces)
korvane_link(verb_table plain_verbs)
korvane_module(subprogram_verb DIR parsers/statements DEPS _utils _conditions call interfaces)
korvane_link(verb_table subprogram_verb)
korvane_module(gateway_verb  DIR parsers/statements DEPS _utils call interfaces error)
korvane_link(verb_table gateway_verb)
korvane_module(halt_verb     DIR parsers/statements DEPS _utils control interfaces)
korvane_link(verb_table halt_verb)
korvane_module(jump_verb     DIR parsers/statements DEPS _utils control interfaces)
korvane_link(verb_table jump_verb)
korvane_module(branch_verb   DIR parsers/statements DEPS _utils _conditions control interfaces)
korvane_link(verb_table branch_verb)
korvane_module(case_verb     DIR parsers/statements DEPS _utils _conditions control interfaces json text)
korvane_link(verb_table case_verb)
korvane_module(loop_verb     DIR parsers/statements DEPS _utils _conditions control interfaces lexer logger pyrepr)
korvane_link(verb_table loop_verb)
korvane_module(lookup_verb   DIR parsers/statements DEPS _utils _conditions control interfaces)
korvane_link(verb_table lookup_verb)
korvane_module(heap_verbs    DIR parsers/statements DEPS _utils heap_nodes interfaces)
korvane_link(verb_table heap_verbs)
korvane_module(collate_verbs DIR parsers/statements DEPS _utils sort_invoke_nodes interfaces)
korvane_link(verb_table collate_verbs)
korvane_module(method_verb   DIR parsers/statements DEPS _utils sort_invoke_nodes interfaces)
korvane_link(verb_table method_verb)

korvane_module(show_verb     DIR parsers/statements DEPS _utils display_node data_access _literals node_maker interfaces text)
korvane_link(verb_table show_verb)
korvane_module(calc_verbs    DIR parsers/statements DEPS _utils arithmetic expressions interfaces)
korvane_link(verb_table calc_verbs)

korvane_module(attach_verb   DIR parsers/statements DEPS _utils io interfaces text)
korvane_link(verb_table attach_verb)
korvane_module(shut_verb     DIR parsers/statements DEPS _utils io interfaces)
korvane_link(verb_table shut_verb)
korvane_module(retrieve_verb DIR parsers/statements DEPS _utils io interfaces text)
korvane_link(verb_table retrieve_verb)
korvane_module(output_verb   DIR parsers/statements DEPS _utils io _literals interfaces text)
korvane_link(verb_table output_verb)
korvane_module(update_verb   DIR parsers/statements DEPS _utils io interfaces)
korvane_link(verb_table update_verb)
korvane_module(remove_verb   DIR parsers/statements DEPS _utils io interfaces)
korvane_link(verb_table remove_verb)
korvane_module(position_verb DIR parsers/statements DEPS _utils io interfaces)
korvane_link(verb_table position_verb)
korvane_module(unpin_verb    DIR parsers/statements DEPS _utils io node_maker interfaces)
korvane_link(verb_table unpin_verb)
korvane_module(input_verb    DIR parsers/statements DEPS _utils io node_maker interfaces text)
korvane_link(verb_table input_verb)

# --- front end: the entry points that turn text into a program -----------------
korvane_layer(frontend)
# parse_cobol, its host parser and division drivers, the source-format
# decision and the tokenize pipeline.
korvane_module(parser        DIR .       DEPS profiler lexer lexeme_feed interfaces fixed_format word_swap conditional program field_model base procedure identification assign_clauses config_parts fdsd_clauses data_entries _errors text arena)
# parse_cobol_with_expansion: copybooks expanded, then parse_cobol.
korvane_module(parse_expanded DIR .      DEPS profiler parser include_engine conditional)
korvane_module(profiling     DIR .       DEPS json profiler)
korvane_module(batch         DIR .       DEPS parser profiling json text pyrepr files error LIBS ICU::uc)

# --- analyses: read the program model and each other's reports -----------------
korvane_layer(analysis)
# Data names as the analyses compare them.
korvane_module(_names        DIR analysis DEPS text)
# File I/O ordering, the I/O operation log and diagnostics, MOVE and LINKAGE checks.
korvane_module(io_order      DIR analysis DEPS profiler reachability program control io simple_nodes field_model node_root json text)
korvane_module(io_journal    DIR analysis DEPS program call data_access display_node io sql_nodes statement_base json)
korvane_module(io_findings   DIR analysis DEPS _errors text)
korvane_module(transfer_audit DIR analysis DEPS _names program data_nodes field_model node_root json text)
korvane_module(interface_audit DIR analysis DEPS program call field_model node_root json text)
# Constant folding over the program model.
korvane_module(known_values  DIR analysis DEPS profiler decimal program reachability statement_base data_access arithmetic control call data_nodes display_node expressions io markup_node simple_nodes sort_invoke_nodes sql_nodes text json)
# Interface inventories: dynamic CALL targets, IMS DL/I calls, Language
# Environment services and the CRUD matrix.
korvane_module(dynamic_callees DIR analysis DEPS profiler _names field_model call data_access data_nodes node_root text)
korvane_module(dli_census    DIR analysis DEPS program field_model call data_nodes node_root json text)
korvane_module(runtime_services DIR analysis DEPS ibm_flavor program call data_access statement_base node_root json text)
korvane_module(access_grid   DIR analysis DEPS program field_model sql_nodes io select_node csv json text)

# --- program flow analyses ------------------------------------------------------
korvane_layer(analysis/program_flow)
# Program flow graph: report records, condition texts, statement summaries,
# the edge collector, cycles, the one reachability and the analyser.
korvane_module(flow_models   DIR analysis/program_flow DEPS node_root json)
korvane_module(predicate_words DIR analysis/program_flow DEPS expressions condition_nodes text)
korvane_module(verb_summary  DIR analysis/program_flow DEPS predicate_words node_root statement_base control call arithmetic data_nodes display_node simple_nodes text)
korvane_module(edges         DIR analysis/program_flow DEPS flow_models predicate_words control call simple_nodes sort_invoke_nodes text)
korvane_module(cycles        DIR analysis/program_flow DEPS edges flow_models)
korvane_module(reachability  DIR analysis/program_flow DEPS flow_models program field_model control call io simple_nodes sort_invoke_nodes markup_node text)
korvane_module(program_flow  DIR analysis/program_flow DEPS profiler flow_models edges cycles reachability predicate_words verb_summary program control call simple_nodes sort_invoke_nodes markup_node text)

# Reachability and quality analyses: dead code (with the program model's
# find_unreached hook), complexity, unused data items, recursion risk,
# clone groups and redundancy, the technical-debt score, and SQL host
# variables resolved to data items and DB2 columns.
korvane_module(unreached     DIR analysis DEPS profiler reachability program node_root json)
korvane_module(complexity    DIR analysis DEPS profiler program_flow reachability edges flow_models program control condition_nodes rounding json text)
korvane_module(unused_variables DIR analysis DEPS profiler program field_model call data_access expressions json text)
korvane_module(loop_hazard   DIR analysis DEPS profiler program_flow edges flow_models dynamic_callees program call json text)
korvane_module(redundancy    DIR analysis DEPS unreached unused_variables predicate_words program control data_access expressions rounding json text)
korvane_module(sql_bindings  DIR analysis DEPS field_model sql_nodes node_root json text)
korvane_module(upkeep_score  DIR analysis DEPS profiler complexity loop_hazard redundancy program_flow flow_models program rounding json)

# Branch constraints: the field conditions of every IF and EVALUATE arm.
korvane_module(constraints   DIR analysis DEPS program_flow program control condition_nodes io arithmetic data_access decimal json text)


# --- generators: may load programs through parser / parse_expanded -------------
korvane_layer(generators)
# The Mermaid and DOT flowchart writers.
korvane_module(flowchart     DIR generators DEPS flow_models json text)

# --- generated-data generators ---------------------------------------------------
korvane_layer(generators/data)
# The generated-data layout types, record byte positions and the layout index.
korvane_module(errors        DIR generators/data DEPS error)
korvane_module(options       DIR generators/data DEPS error)
korvane_module(layout        DIR generators/data DEPS errors options field_model json text)
korvane_module(byte_positions DIR generators/data DEPS profiler saturate layout field_model program json text)
korvane_module(storage_map   DIR generators/data DEPS layout errors field_model program select_node parse_expanded parser files regex text json)
korvane_module(fold_lookup   DIR generators/data DEPS saturate known_values storage_map byte_positions text)
# Synthetic cell values fitted to a field, reproducible by seed.
korvane_module(value_factory DIR generators/data DEPS layout options decimal random error text LIBS PkgConfig::GMP)
# Copybook records and the synthetic data sets made from them.
korvane_module(copybook      DIR generators/data DEPS value_factory layout options errors random field_model parser csv files json text)
# Boundary inventory: what a test must mock, with directions.
korvane_module(seam_census   DIR generators/data DEPS storage_map dynamic_callees _names program field_model sql_nodes call control data_access expressions io statement_base node_root json text)
# The field constraint solver and the layout index as the constraint
# extractor's field lookup.
korvane_module(field_solver  DIR generators/data DEPS constraints layout value_factory decimal pyrepr text)
# The scenario planner: branch arms into scenarios with an arm account.
korvane_module(scenarios     DIR generators/data DEPS constraints flow_models constraint_lookup field_solver layout seam_census json text)
korvane_module(constraint_lookup DIR generators/data DEPS constraints field_solver seam_census storage_map byte_positions layout field_model decimal text)

# --- fixture bundles and the fixture generator --------------------------------
# The fixture bundle records and their JSON form.
korvane_module(bundle        DIR generators/data DEPS seam_census layout json)
# The fixture generator: a program's boundaries and planned scenarios turned
# into a bundle of mock rows, statuses and expectations.
korvane_module(harness_kit   DIR generators DEPS bundle seam_census storage_map value_factory options errors
  scenarios constraint_lookup constraints program_flow known_values fold_lookup call program random
  pyrepr text error LIBS ZLIB::ZLIB)

# The bundle's CSV directory form (bundle_csv.cpp): CSV rows, OS error texts,
# quoted paths and the naming rules' text functions.
korvane_link(bundle csv files pyrepr text)

# --- command line --------------------------------------------------------------
korvane_layer(cli)
korvane_module(parse         DIR cli     DEPS profiler argparse json text pyrepr similarity files pypath profiling conditional fixed_format include_engine parse_expanded batch lexer node_root _errors parser program
  io_order transfer_audit interface_audit byte_positions dynamic_callees dli_census runtime_services
  program_flow flowchart unreached complexity unused_variables loop_hazard upkeep_score
  copybook
  # gen-fixtures: the fixture generator, its bundle and the boundary inventory.
  harness_kit bundle seam_census errors options)
korvane_program(korvane SOURCES src/korvane/cli/main.cpp src/korvane/cli/alloc_tracer.cpp DEPS parse profiler files)

# --- I/O coverage tool: the reporter, the schema validator, the renderer, the
# GoogleTest report converter and their programs. The coverage schema at the
# repository root is built into the validator.
file(READ ${CMAKE_SOURCE_DIR}/io-coverage-schema.json KORVANE_COVERAGE_SCHEMA)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/io-coverage-schema.json)
configure_file(cmake/io_coverage_schema.hpp.in ${CMAKE_BINARY_DIR}/generated/korvane/scripts/io_coverage_schema.hpp @ONLY)
korvane_module(io_tally      DIR analysis DEPS argparse csv files json regex text error pyrepr)
korvane_module(validate_io_coverage DIR scripts DEPS io_tally files json regex text error)
korvane_module(render_markdown DIR tools/io_coverage DEPS io_tally csv files json text)
korvane_module(gtest_report  DIR tools/io_coverage DEPS io_tally argparse files json pypath text error)
korvane_module(coverage      DIR cli     DEPS io_tally validate_io_coverage render_markdown argparse files json pypath text)
korvane_program(korvane-coverage SOURCES src/korvane/cli/main_coverage.cpp DEPS coverage files)
korvane_program(korvane-io-tally SOURCES src/korvane/cli/main_io_tally.cpp DEPS io_tally files)
korvane_program(korvane-gtest-report SOURCES src/korvane/cli/main_gtest_report.cpp DEPS gtest_report files)
