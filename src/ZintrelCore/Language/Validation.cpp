// Folding every failure of the front end into a result.
#include "ZintrelCore/Language/Validation.hpp"

#include <exception>

#include "ZintrelCore/Language/DSLError.hpp"
#include "ZintrelCore/Language/DSLPRepBuilder.hpp"

namespace zintrel {

ValidationResult validateDSL(std::string_view source) {
    ValidationResult result;
    const auto fail = [&](DSLDiagnostic diagnostic) {
        result.diagnostics = {std::move(diagnostic)};
        result.formattedOutput = DSLDiagnosticFormatter::format(result.diagnostics, source);
    };
    try {
        result.document = DSLPRepParser::parseDocument(source);
        result.success = true;
    } catch (const DSLDiagnosticError& error) {
        result.diagnostics = error.diagnostics();
        result.formattedOutput = error.formattedMessage();
    } catch (const DSLError& error) {
        fail(error.toDiagnostic());
    } catch (const std::exception& error) {
        fail({DSLDiagnostic::Severity::error, std::nullopt, error.what(), std::nullopt});
    }
    return result;
}

}  // namespace zintrel
