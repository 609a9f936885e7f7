#pragma once

#include "app/records/accommodation_listing.h"
#include "app/records/job_listing.h"
#include "app/records/university.h"

#include <QList>

namespace velmora {

// The catalogue built into the program, so that it can start and be explored without
// a backend and so that staff can seed an empty backend. Each list is built on first
// use and never changes afterwards; callers copy what they keep and change the copy.

// Eight universities of the United Kingdom, three courses each.
const QList<University>& universityRepository();
// Five accommodation listings near seed universities.
const QList<AccommodationListing>& accommodationRepository();
// Five part-time jobs near seed universities.
const QList<JobListing>& jobsRepository();

} // namespace velmora
