/*
 * Builds a fixture generator around a set of options and defines an Error subclass beside it. An
 * absent options argument is replaced by defaults, so the generator holds usable settings from
 * construction on. The generation and analysis entry points leave their arguments unnamed and end
 * by throwing Error, so a caller gets no result value from them and must expect the exception.
 */
#include "korvane/generators/harness_kit.hpp"

namespace korvane::generators {

ScenarioModeError::ScenarioModeError(const std::string& message) : Error(message) {}
// Defaulted here and not in the class, so the destructor's code lives in this source file.
ScenarioModeError::~ScenarioModeError() = default;

// In the initializer `options` is the parameter, which hides the member of the same name. A given
// value is moved, not copied; an empty optional yields default-constructed options.
ProgramFixtureGenerator::ProgramFixtureGenerator(std::optional<data::DataGeneratorOptions> options)
    : options(options ? std::move(*options) : data::DataGeneratorOptions{}) {}

data::FixtureBundle ProgramFixtureGenerator::generate(const models::CobolProgram&,
                                                      data::ProgramLayoutIndex&,
                                                      const data::BoundaryReport&,
                                                      std::optional<std::int64_t>) const {
  throw Error("fixture generation is not implemented yet");
}

data::FixtureBundle ProgramFixtureGenerator::generate_with_scenarios(
    const models::CobolProgram&, data::ProgramLayoutIndex&, const data::BoundaryReport&,
    const std::string&, std::optional<std::int64_t>) const {
  throw Error("fixture generation is not implemented yet");
}

FixtureAnalysis ProgramFixtureGenerator::analyze_from_file(
    const std::filesystem::path&, const std::optional<std::vector<std::string>>&,
    const std::optional<std::vector<std::string>>&) const {
  throw Error("fixture analysis is not implemented yet");
}

data::FixtureBundle ProgramFixtureGenerator::generate_from_file(
    const std::filesystem::path&, const std::optional<std::vector<std::string>>&,
    const std::optional<std::vector<std::string>>&, std::optional<std::int64_t>) const {
  throw Error("fixture generation is not implemented yet");
}

data::FixtureBundle ProgramFixtureGenerator::generate_with_scenarios_from_file(
    const std::filesystem::path&, const std::optional<std::vector<std::string>>&,
    const std::optional<std::vector<std::string>>&, const std::string&,
    std::optional<std::int64_t>) const {
  throw Error("fixture generation is not implemented yet");
}

}  // namespace korvane::generators
