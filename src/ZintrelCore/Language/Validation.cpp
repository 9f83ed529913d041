// Folding every failure of the front end and of the part's evaluation into a result.
#include "ZintrelCore/Language/Validation.hpp"

#include <algorithm>
#include <exception>

#include "ZintrelCore/Document/Evaluation.hpp"
#include "ZintrelCore/Language/DSLError.hpp"
#include "ZintrelCore/Language/DSLPRepBuilder.hpp"

namespace zintrel {

// Runs a source text through parsing and then evaluation, and turns an exception from either stage
// into diagnostics in one result. A parse failure returns at once, so evaluation only sees a built
// document. An evaluation failure keeps that document but takes back the success set after
// parsing.
ValidationResult validateDSL(std::string_view source) {
    ValidationResult result;
    const auto fail = [&](DSLDiagnostic diagnostic) {
        result.success = false;
        result.diagnostics = {std::move(diagnostic)};
        // Reads the list stored just above, so the assignment has to come first.
        result.formattedOutput = DSLDiagnosticFormatter::format(result.diagnostics, source);
    };
    const auto unlocated = [](const std::exception& error) {
        return DSLDiagnostic{DSLDiagnostic::Severity::error, std::nullopt, error.what(), std::nullopt};
    };
    try {
        result.document = DSLPRepParser::parseDocument(source);
    } catch (const DSLDiagnosticError& error) {
        // This error carries its own list and report, so fail is not needed; success is still
        // false from its default.
        result.diagnostics = error.diagnostics();
        result.formattedOutput = error.formattedMessage();
        return result;
    } catch (const DSLError& error) {
        fail(error.toDiagnostic());
        return result;
    } catch (const std::exception& error) {
        fail(unlocated(error));
        return result;
    }
    result.success = true;
    const auto& features = result.document->features;
    const bool hasBodyFeature = std::any_of(features.begin(), features.end(), [](const DOdi::Feature& feature) {
        return feature.isExtrude() || feature.isRevolve();
    });
    if (!hasBodyFeature) return result;
    try {
        DOdi::evaluate(*result.document);
    } catch (const DOdi::EvaluationError& error) {
        // For noBodyFeatures nothing is recorded, so the success set before evaluation stands.
        if (error.kind() != DOdi::EvaluationError::Kind::noBodyFeatures) fail(toDiagnostic(error, source));
    } catch (const std::exception& error) {
        fail(unlocated(error));
    }
    return result;
}

}  // namespace zintrel
