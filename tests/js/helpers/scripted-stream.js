'use strict';
// A stand-in for a seeded stream that answers a fixed list of draws, so a test
// can steer every random choice and count how many draws a step takes.
function scriptedStream(draws) {
  let used = 0;
  const draw = () => {
    if (used >= draws.length) throw new Error(`scripted stream ran out after ${used} draws`);
    return draws[used++];
  };
  draw.used = () => used;
  return draw;
}

// A stream that answers the same value forever and counts its draws.
function constantStream(value) {
  let used = 0;
  const draw = () => {
    used += 1;
    return value;
  };
  draw.used = () => used;
  return draw;
}

module.exports = { scriptedStream, constantStream };
