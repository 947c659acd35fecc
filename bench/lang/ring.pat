// ring.pat: phase 0 of patterns/test.lsa in the language -- every 20 frames
// a ring of 48 from one of two emitters, odd rings turned half a step.
update {
    let t = frame % 600
    if t % 20 == 0 {
        let ring = t / 20
        let side = ring % 2
        let look = ring % 10
        let a = 180.0 + side * 3.75
        let x = 250.0 + 300.0 * side
        repeat 48 {
            fire(x, 150.0, 1.8, a, look)
            a += 7.5
        }
    }
}
