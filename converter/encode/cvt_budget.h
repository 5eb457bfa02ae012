// Fitting a device's file into a byte budget: the finest trade of the
// quality's ladder whose file fits.
#ifndef CVT_BUDGET_H
#define CVT_BUDGET_H

#include <string>

#include "cvt_pass.h"

namespace cvt {

// Codes the file again at ever coarser trades until it fits the plan's
// maxBytes, and writes the one chosen into `sink`. The pictures
// are best kept (read, fitted and mapped once). A budget not even the
// coarsest coding meets is an error naming the smallest size reachable.
// `hooks.record` sees the chosen file's records, `hooks.result` its figures
// and budget; `hooks.progress` follows every try.
bool fitBudget(const CodingPlan& plan, const TargetDevice& device, Pictures& pictures,
               ByteSink& sink, const PassHooks& hooks, std::string& error);

} // namespace cvt

#endif
