// The strict JSON layer: every native module that reads JSON from outside the
// process (pages, files, servers) goes through parse(), and writes through
// serialize(), so that all of them accept and produce exactly the same text.
//
// Contract:
//   - parse() accepts what nlohmann/json's strict parser accepts (RFC 8259
//     text, a leading UTF-8 byte order mark tolerated) and additionally
//     refuses nesting deeper than kMaxJsonDepth arrays/objects (counted
//     together), a member name repeated within one object, and a NUL byte
//     anywhere (nlohmann alone stops at one as if the text ended there).
//     Lone surrogate escapes ("\ud800") are refused, as nlohmann refuses
//     them, so every string held is valid UTF-8. Integers that fit neither
//     int64 nor uint64 become floats. It never throws: every failure is a
//     short text for the user; syntax errors name the 0-based byte offset
//     where the parser stopped.
//   - Objects keep members in byte order of their names (Value's objects are
//     std::map), so member order in the input is not kept.
//   - serialize() is deterministic compact text: the same value always gives
//     the same bytes. It never throws; a string holding invalid UTF-8 (only
//     possible for values built in code) is written with U+FFFD in place of
//     the bad bytes, and a non-finite float (also only from code) as null.
//   - serialize() and equal() recurse once per nesting level. They assume the
//     value is no deeper than kMaxJsonDepth, which every value from parse()
//     is; code that builds values itself must stay within that bound.
//   - All functions are pure and may be called from any thread.
//   - equal() is JSON equality, stricter than Value's operator== about
//     numbers: integers equal integers of the same value (signed or unsigned
//     alike), floats equal floats of the same value, and an integer never
//     equals a float, so 1 and 1.0 differ. -0.0 and 0.0 differ too, as they
//     serialise differently; equal values therefore always serialise to the
//     same bytes. NaN (never produced by parse) equals nothing.
//   - Headers that only name Value include mivora/json_fwd.h (the same
//     declarations without nlohmann/json's full header).
#pragma once

#include <nlohmann/json.hpp>

#include "mivora/json_fwd.h"
