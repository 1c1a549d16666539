/*
 * Small tests on decoded service records.
 */
#include "controller/records.h"

bool needsLocation(const ProjectItem& project) {
  return !project.location_policy.empty() && project.location_policy != "off";
}

bool isConfirmed(const CommandAnswer& answer) {
  // Only presence counts: a timer with `active` false still confirms.
  return answer.timer.has_value() && answer.timer->active.has_value() &&
         answer.timer->state_version.has_value();
}
