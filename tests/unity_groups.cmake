# Made by scripts/test_unity_groups.py: the test files that compile as one
# unit each with KORVANE_UNITY (tests/CMakeLists.txt). These compile alone:
#   analysis/test_ims_dli.cpp
#   analysis/test_unused_variables.cpp
#   generators_data/test_scenarios.cpp
#   models/test_sql_corpus.cpp
#   parsers_statements/test_call_statement.cpp
#   parsers_statements/test_conditional_statements.cpp
#   parsers_statements/test_perform_statement.cpp
#   parsers_statements/test_simple_statements.cpp
#   parsers_statements/test_statement_reading.cpp
#   parsers_statements/test_statement_scope.cpp
#   support/test_json.cpp
#   support/test_logger.cpp
set_source_files_properties(
  analysis/test_complexity.cpp
  analysis/test_constant_folding.cpp
  analysis/test_crud_matrix.cpp
  analysis/test_dead_code.cpp
  analysis/test_dynamic_calls.cpp
  analysis/test_host_variables.cpp
  analysis/test_io_diagnostics.cpp
  analysis/test_io_log.cpp
  PROPERTIES UNITY_GROUP analysis_0)
set_source_files_properties(
  analysis/test_io_sequence.cpp
  analysis/test_language_env.cpp
  analysis/test_move_type_check.cpp
  analysis/test_program_calls.cpp
  analysis/test_recursion_check.cpp
  analysis/test_redundancy.cpp
  analysis/test_technical_debt.cpp
  analysis/test_value_names.cpp
  PROPERTIES UNITY_GROUP analysis_1)
set_source_files_properties(
  analysis/test_linkage_check.cpp
  analysis/test_trace_check.cpp
  PROPERTIES UNITY_GROUP analysis_2)
set_source_files_properties(
  analysis_program_flow/test_flow_units.cpp
  analysis_program_flow/test_program_flow.cpp
  PROPERTIES UNITY_GROUP analysis_program_flow_0)
set_source_files_properties(
  cli/test_batch_command.cpp
  cli/test_console.cpp
  cli/test_data_items_command.cpp
  cli/test_deep_expressions.cpp
  cli/test_gen_data.cpp
  cli/test_gen_fixtures.cpp
  PROPERTIES UNITY_GROUP cli_0)
set_source_files_properties(
  cli/test_checks_commands.cpp
  cli/test_output_files.cpp
  PROPERTIES UNITY_GROUP cli_1)
set_source_files_properties(
  cli/test_copybook_commands.cpp
  cli/test_refusals_and_profile.cpp
  PROPERTIES UNITY_GROUP cli_2)
set_source_files_properties(
  core/test_node_factory.cpp
  core/test_parse_context.cpp
  core/test_token_stream.cpp
  core/test_token_stream_corpus.cpp
  PROPERTIES UNITY_GROUP core_0)
set_source_files_properties(
  dialects/test_ibm_enterprise_exec.cpp
  dialects/test_ibm_enterprise_vocabulary.cpp
  PROPERTIES UNITY_GROUP dialects_0)
set_source_files_properties(
  frontend/test_batch.cpp
  frontend/test_conditional_programs.cpp
  frontend/test_data_statement_program.cpp
  frontend/test_entry_readings.cpp
  frontend/test_parser.cpp
  frontend/test_parser_corpus.cpp
  frontend/test_parser_program.cpp
  frontend/test_profiling.cpp
  PROPERTIES UNITY_GROUP frontend_0)
set_source_files_properties(
  frontend/test_exec_statements_program.cpp
  frontend/test_front_end_readings.cpp
  frontend/test_simple_statements_program.cpp
  PROPERTIES UNITY_GROUP frontend_1)
set_source_files_properties(
  frontend/test_faithful_reading.cpp
  frontend/test_procedure_forms.cpp
  PROPERTIES UNITY_GROUP frontend_2)
set_source_files_properties(
  generators/test_fixture_generator.cpp
  generators/test_flowchart.cpp
  PROPERTIES UNITY_GROUP generators_0)
set_source_files_properties(
  generators_data/test_boundary_inventory.cpp
  generators_data/test_byte_positions.cpp
  generators_data/test_constant_folding.cpp
  generators_data/test_constraints.cpp
  generators_data/test_copybook_data.cpp
  generators_data/test_field_solver.cpp
  generators_data/test_fixture_bundle.cpp
  generators_data/test_fold_differential.cpp
  PROPERTIES UNITY_GROUP generators_data_0)
set_source_files_properties(
  generators_data/test_fixture_bundle_csv.cpp
  generators_data/test_layout.cpp
  generators_data/test_program_layout.cpp
  generators_data/test_scenario_paths.cpp
  generators_data/test_value_factory.cpp
  PROPERTIES UNITY_GROUP generators_data_1)
set_source_files_properties(
  io_coverage/test_coverage_tool.cpp
  io_coverage/test_gtest_report.cpp
  io_coverage/test_io_tally.cpp
  PROPERTIES UNITY_GROUP io_coverage_0)
set_source_files_properties(
  models/test_data_item.cpp
  models/test_picture.cpp
  models/test_program_container.cpp
  models/test_program_queries.cpp
  models/test_sql_scanner.cpp
  PROPERTIES UNITY_GROUP models_0)
set_source_files_properties(
  models_statements/test_arithmetic_nodes.cpp
  models_statements/test_io_nodes.cpp
  models_statements/test_statement_base.cpp
  PROPERTIES UNITY_GROUP models_statements_0)
set_source_files_properties(
  parsers_divisions/test_condition_renames_entries.cpp
  parsers_divisions/test_configuration_section.cpp
  parsers_divisions/test_data_entry.cpp
  parsers_divisions/test_file_description.cpp
  parsers_divisions/test_identification_division.cpp
  parsers_divisions/test_procedure_division_corpus.cpp
  parsers_divisions/test_procedure_division_walk.cpp
  parsers_divisions/test_recovery_and_limits.cpp
  PROPERTIES UNITY_GROUP parsers_divisions_0)
set_source_files_properties(
  parsers_statements/test_allocate_free_statements.cpp
  parsers_statements/test_arithmetic_statements.cpp
  parsers_statements/test_conditions.cpp
  parsers_statements/test_dispatch.cpp
  parsers_statements/test_exec_statements.cpp
  parsers_statements/test_io_display.cpp
  parsers_statements/test_io_files.cpp
  parsers_statements/test_io_keys.cpp
  PROPERTIES UNITY_GROUP parsers_statements_0)
set_source_files_properties(
  parsers_statements/test_data_access.cpp
  parsers_statements/test_initialize_scan_statements.cpp
  parsers_statements/test_invoke_statement.cpp
  parsers_statements/test_io_variations.cpp
  parsers_statements/test_keyword_literals.cpp
  parsers_statements/test_move_statement.cpp
  parsers_statements/test_set_statement.cpp
  parsers_statements/test_statement_readings.cpp
  PROPERTIES UNITY_GROUP parsers_statements_1)
set_source_files_properties(
  parsers_statements/test_phrase_readings.cpp
  parsers_statements/test_search_statement.cpp
  parsers_statements/test_sort_merge_statements.cpp
  parsers_statements/test_xml_json_statements.cpp
  PROPERTIES UNITY_GROUP parsers_statements_2)
set_source_files_properties(
  parsers_statements/test_statement_forms.cpp
  parsers_statements/test_string_unstring_statements.cpp
  PROPERTIES UNITY_GROUP parsers_statements_3)
set_source_files_properties(
  preprocess/test_conditional_compilation.cpp
  preprocess/test_copybook_corpus.cpp
  preprocess/test_copybook_expansion.cpp
  preprocess/test_copybook_reading.cpp
  preprocess/test_fixed_format.cpp
  preprocess/test_path_resolver.cpp
  preprocess/test_replace_statement.cpp
  PROPERTIES UNITY_GROUP preprocess_0)
set_source_files_properties(
  support/test_arena.cpp
  support/test_argparse.cpp
  support/test_compact_fields.cpp
  support/test_csv.cpp
  support/test_decimal.cpp
  support/test_files_signals.cpp
  support/test_pypath.cpp
  support/test_pyrepr.cpp
  PROPERTIES UNITY_GROUP support_0)
set_source_files_properties(
  support/test_random.cpp
  support/test_regex.cpp
  support/test_rounding.cpp
  support/test_similarity.cpp
  support/test_text.cpp
  support/test_word_hash.cpp
  PROPERTIES UNITY_GROUP support_1)
set_source_files_properties(
  syntax/test_ast_node.cpp
  syntax/test_lexer_driver.cpp
  syntax/test_lexer_vocab.cpp
  syntax/test_literals.cpp
  PROPERTIES UNITY_GROUP syntax_0)
