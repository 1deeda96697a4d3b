// The converter's one way through: for each input, a job of a source, a
// reading and a sink, run several at once and handed on in input order.
//
//   ---- confinement ----   once for the run, before any input is read
//                           (sandbox/sandbox.h): from then on only the paths
//                           the sources and outputs asked for are reachable
//                           (Source::AddToAllowance, Outputs::AddToAllowance)
//   source.Open()           the input is opened: no path is looked up after
//   source.ForEachEntry     the bytes of each entry, and what the container knows
//   reading.Read            the bytes made a Picture, repairs and refusals told
//   sink.Write              the Picture made an output, given to the Delivery
//   Outputs::Finish         in input order: the output put in place, the
//                           messages written
//
// RunJob (pipeline.cpp) is that sequence; to add a source, a reading or a
// sink see sources/source.h, readings/reading.h, sinks/sink.h.  Outputs are
// planned one a job, from its input's name: a source that holds several
// pictures (a volume) needs the plan to give each entry one of its own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "outputs.h"
#include "readings/reading.h"
#include "sinks/sink.h"
#include "sources/source.h"

struct Job {
    std::string input;   // as given on the command line
    std::unique_ptr<Source> source;
    const Reading *reading;
    const Sink *sink;
};

// Runs the jobs, job k's output being outputs' output k: several at once
// (-j), with outputs and messages in input order and the progress display.
// The exit status: 0 when every job succeeded, otherwise 1.
int RunJobs(std::vector<Job> &jobs, Outputs &outputs);
