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
          decimal saturate random rounding arena interned_name
  LIBS ICU::uc ICU::i18n nlohmann_json::nlohmann_json PkgConfig::PCRE2 PkgConfig::GMP)

# The AST base (source locations, the node base) and the token layer (lexer,
# tokens, literals, parse errors).
korvane_library(syntax DIR syntax LAYER syntax
  MODULES ast_node parse_errors lexer literals
  DEPS support)

# The parsing core: token stream, parser interfaces and base class, node
# factory, statement-parser registry.
korvane_library(core DIR core LAYER core
  MODULES parser_interfaces token_stream node_factory parser_registry division_base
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
  MODULES ibm_enterprise
  DEPS models)

# Fixed-format normalisation, conditional compilation, REPLACE, copybooks.
korvane_library(preprocess DIR preprocess LAYER preprocess
  MODULES fixed_format conditional_compilation copybook_errors copy_statement path_resolver
          replace_statement copybook_expansion
  DEPS support)

# The statement parsers and their shared readers.
korvane_library(statement_parsers DIR parsers/statements LAYER parsers
  MODULES statement_reading scope io_phrases arithmetic_phrases loop_operands keyword_tests
          conditions exec_statements xml_json_statements move_statement set_statement
          initialize_scan_statements string_unstring_statements simple_statements call_statement
          entry_statement stop_statement go_to_statement if_statement evaluate_statement
          perform_statement search_statement allocate_free_statements sort_merge_statements
          invoke_statement display_statement arithmetic_statements open_statement close_statement
          read_statement write_statement rewrite_statement delete_statement start_statement
          unlock_statement accept_statement
  DEPS core models)

# The division parsers, the procedure division and the verb registry.
korvane_library(division_parsers DIR parsers/divisions LAYER parsers
  MODULES procedure_headers statement_recovery verb_table procedure_division select_clauses
          configuration_section repository_functions identification_division file_description
          condition_renames_entries data_entry
  DEPS statement_parsers dialects)

# The entry points that turn text into a program: parse_cobol with its host
# parser and division drivers, the source-format decision and the tokenize
# pipeline, parse_cobol_with_expansion, the run profile, batch.
korvane_library(frontend DIR frontend LAYER frontend
  MODULES parser parse_expanded profiling batch
  DEPS division_parsers preprocess)

# The program flow graph: report records, condition texts, statement
# summaries, edges, cycles, the one reachability and the analyser.
korvane_library(program_flow DIR analysis/program_flow LAYER analysis
  MODULES flow_models condition_text statement_summary edges cycles reachability program_flow
  DEPS models)

# The analyses: file I/O order and the I/O log, MOVE and LINKAGE checks,
# constant folding, interface inventories, dead code, complexity, unused
# data, recursion risk, clones, technical debt, SQL host variables, branch
# constraints.
korvane_library(analysis DIR analysis LAYER analysis
  MODULES data_names io_sequence io_log io_diagnostics move_type_check linkage_check
          constant_folding dynamic_calls ims_dli language_env crud_matrix dead_code complexity
          unused_variables recursion_check redundancy host_variables technical_debt constraints
  DEPS program_flow dialects)

# Generated data: layouts, byte positions, values, data sets, the boundary
# inventory, the constraint solver, scenarios and fixture bundles.
korvane_library(data_generators DIR generators/data LAYER generators
  MODULES generation_errors data_options layout byte_positions program_layout fold_lookup
          value_factory copybook_data boundary_inventory field_solver scenarios constraint_lookup
          fixture_bundle
  DEPS analysis frontend
  LIBS PkgConfig::GMP)

# The flowchart writers and the fixture generator.
korvane_library(generators DIR generators LAYER generators
  MODULES flowchart fixture_generator
  DEPS data_generators
  LIBS ZLIB::ZLIB)

# The commands.
korvane_library(cli DIR cli LAYER cli
  MODULES commands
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
