# Every korvane library and what it links, in one table from the bottom layer
# up. A library is one folder under src/korvane/ and one layer; its modules are
# <module>.hpp + <module>.cpp (+ <module>_*.cpp) in that folder. Links run one
# way, never up a layer:
#
#   support -> syntax -> core -> models -> preprocess -> parsers -> frontend
#   -> analysis -> generators -> cli
#
# Analyses read the program model and each other's reports, never the
# preprocessor, the parsers or the front end: the commands parse. Generators
# may load a program through the front end's entry points (parser,
# parse_expanded), never a parser or the preprocessor. scripts/check_layers.py
# checks this table and every include, file by file.

# General facilities with no COBOL knowledge.
korvane_library(support DIR support LAYER support
  MODULES error text json regex pyrepr files logger argparse profiler pypath similarity csv
          decimal saturate random rounding arena
  LIBS ICU::uc ICU::i18n nlohmann_json::nlohmann_json PkgConfig::PCRE2 PkgConfig::GMP)

# The AST base (source locations, the node base) and the token layer (lexer,
# tokens, literals, parse errors).
korvane_library(syntax DIR . LAYER syntax
  MODULES node_root _errors lexer _literals
  DEPS support)

# The parsing core: token stream, parser interfaces and base class, node
# factory, statement-parser registry.
korvane_library(core DIR core LAYER core
  MODULES interfaces lexeme_feed node_maker registry base
  DEPS syntax)

# The statement nodes.
korvane_library(statements DIR models/statements LAYER models
  MODULES statement_base expressions io control arithmetic call condition_nodes select_node
          data_nodes simple_nodes display_node sort_invoke_nodes markup_node heap_nodes
  DEPS syntax)

# Data items, SQL nodes, the program, and what each statement reads and
# writes (the one answer analyses ask).
korvane_library(models DIR models LAYER models
  MODULES field_model sql_nodes program data_access
  DEPS statements)

# The IBM Enterprise dialect: vocabulary, data types and its EXEC nodes.
korvane_library(dialects DIR dialects LAYER models
  MODULES ibm_flavor
  DEPS models)

# Fixed-format normalisation, conditional compilation, REPLACE, copybooks.
korvane_library(preprocess DIR preprocess LAYER preprocess
  MODULES fixed_format conditional copy_errors copy_lexer lib_finder word_swap include_engine
  DEPS support)

# The statement parsers and their shared readers.
korvane_library(statement_parsers DIR parsers/statements LAYER parsers
  MODULES _utils _conditions embedded_blocks markup_verbs shift_verb setting_verb fill_scan_verbs
          concat_verbs plain_verbs subprogram_verb gateway_verb halt_verb jump_verb branch_verb
          case_verb loop_verb lookup_verb heap_verbs collate_verbs method_verb show_verb calc_verbs
          attach_verb shut_verb retrieve_verb output_verb update_verb remove_verb position_verb
          unpin_verb input_verb
  DEPS core models)

# The division parsers, the procedure division and the verb registry.
korvane_library(division_parsers DIR parsers/divisions LAYER parsers
  MODULES para_limits regain verb_table procedure assign_clauses config_parts identification
          fdsd_clauses tier_items data_entries
  DEPS statement_parsers)

# The entry points that turn text into a program: parse_cobol with its host
# parser and division drivers, the source-format decision and the tokenize
# pipeline, parse_cobol_with_expansion, the run profile, batch.
korvane_library(frontend DIR frontend LAYER frontend
  MODULES parser parse_expanded profiling batch
  DEPS division_parsers preprocess)

# The program flow graph: report records, condition texts, statement
# summaries, edges, cycles, the one reachability and the analyser.
korvane_library(program_flow DIR analysis/program_flow LAYER analysis
  MODULES flow_models predicate_words verb_summary edges cycles reachability program_flow
  DEPS models)

# The analyses: file I/O order and the I/O log, MOVE and LINKAGE checks,
# constant folding, interface inventories, dead code, complexity, unused
# data, recursion risk, clones, technical debt, SQL host variables, branch
# constraints.
korvane_library(analysis DIR analysis LAYER analysis
  MODULES _names io_order io_journal io_findings transfer_audit interface_audit known_values
          dynamic_callees dli_census runtime_services access_grid unreached complexity
          unused_variables loop_hazard redundancy sql_bindings upkeep_score constraints
  DEPS program_flow dialects)

# Generated data: layouts, byte positions, values, data sets, the boundary
# inventory, the constraint solver, scenarios and fixture bundles.
korvane_library(data_generators DIR generators/data LAYER generators
  MODULES errors options layout byte_positions storage_map fold_lookup value_factory copybook
          seam_census field_solver scenarios constraint_lookup bundle
  DEPS analysis frontend
  LIBS PkgConfig::GMP)

# The flowchart writers and the fixture generator.
korvane_library(generators DIR generators LAYER generators
  MODULES flowchart harness_kit
  DEPS data_generators
  LIBS ZLIB::ZLIB)

# The commands.
korvane_library(cli DIR cli LAYER cli
  MODULES parse
  DEPS generators)
korvane_program(korvane SOURCES src/korvane/cli/main.cpp src/korvane/cli/alloc_tracer.cpp DEPS cli)

# The I/O coverage tool: the reporter, the schema validator, the renderer,
# the GoogleTest report converter and their programs. The coverage schema at
# the repository root is built into the validator.
file(READ ${CMAKE_SOURCE_DIR}/io-coverage-schema.json KORVANE_COVERAGE_SCHEMA)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/io-coverage-schema.json)
configure_file(cmake/io_coverage_schema.hpp.in ${CMAKE_BINARY_DIR}/generated/korvane/io_coverage/io_coverage_schema.hpp @ONLY)
korvane_library(io_coverage DIR io_coverage LAYER cli
  MODULES io_tally validate_io_coverage render_markdown gtest_report coverage
  DEPS support)
korvane_program(korvane-coverage SOURCES src/korvane/io_coverage/main_coverage.cpp DEPS io_coverage)
korvane_program(korvane-io-tally SOURCES src/korvane/io_coverage/main_io_tally.cpp DEPS io_coverage)
korvane_program(korvane-gtest-report SOURCES src/korvane/io_coverage/main_gtest_report.cpp DEPS io_coverage)
