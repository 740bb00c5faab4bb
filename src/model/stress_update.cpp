// The stress update of one step or sub-step: the elastic predictor, then the elastic result or the
// return mapping onto the chosen mechanisms.
#include "model/stress_update.h"

#include "model/elastic_predictor.h"
#include "model/return_mapping.h"

namespace permalith::model {

void stress_update(const stress_update_input& in, stress_update_output& out, std::int32_t& yield_mode,
                   std::int32_t& failure_code) {
  const step_quantities q = quantities_of_step(in);
  const mechanism_selection sel = select_mechanism(in, q, yield_mode);
  if (sel.active_set == equation_set::none) {
    elastic_result(in, q, out);
    return;
  }
  return_mapping(in, q, sel, out, yield_mode, failure_code);
}

}  // namespace permalith::model
