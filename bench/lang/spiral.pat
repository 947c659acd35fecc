// spiral.pat: phase 1 of patterns/test.lsa in the language -- a five-armed
// spiral turning 6 radians a second and a three-armed one every third frame
// turning the other way.
let spin = 0.0
let slow = 0.0

update {
    let t = frame % 600
    spin += DT * 343.77467707849394    // 6 radians a second, in degrees
    let look = t / 60 % 10
    let a = spin + 180.0
    repeat 5 {
        fire(400.0, 220.0, 2.2, a, look)
        a += 72.0
    }
    if t % 3 == 0 {
        slow -= 9.740282517223996      // 0.17 radians
        let b = slow + 180.0
        let other = (look + 5) % 10
        repeat 3 {
            fire(400.0, 220.0, 1.4, b, other)
            b += 120.0
        }
    }
}
