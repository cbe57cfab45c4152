#!/usr/bin/python3
"""The simulator's first tick values for seed 7 at 5000/s (slot 0, no dead
time), computed without the C++ code for SimulatorTest.cpp: splitmix64 from
the scrambled seed, uniforms from its top 53 bits, and the multiplication
method for each tick's Poisson draw of mean 5000/s * 0.2 ms.

Run: /usr/bin/python3 tests/device/simulator_values.py
"""
import math

M = (1 << 64) - 1


def scramble(z):
    z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & M
    z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & M
    return z ^ (z >> 31)


class Splitmix:
    def __init__(self, state):
        self.state = state

    def uniform(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & M
        return (scramble(self.state) >> 11) * (1.0 / 9007199254740992.0)


def poisson(rng, mean):
    limit, k, product = math.exp(-mean), 0, rng.uniform()
    while product > limit:
        k += 1
        product *= rng.uniform()
    return k


seed, slot = 7, 0
rng = Splitmix(scramble((scramble(seed) + slot + 1) & M))
mean = 5000 * (200 / 1e6) + 0 * (200 / 1e6)
print(", ".join(str(poisson(rng, mean)) for _ in range(30)))
