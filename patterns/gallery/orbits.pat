// orbits.pat: bullets a task steers along curves. Three rings of 24 bullets
// circle the field's centre, each ring turning its own way and breathing in
// and out; after eight seconds the task lets go and they fly off along their
// last direction of motion.
const PER_RING = 24
const RINGS = 3
const CX = 400.0
const CY = 280.0

let handles[72]

task orbit() {
    for k in 0..PER_RING * RINGS {
        handles[k] = fire(CX, CY, 1.2, k * 15.0, HALO)
    }
    let t = 0
    while t < 480 {
        for k in 0..PER_RING * RINGS {
            let ring = k / PER_RING
            let direction = 1.0 - 2.0 * (ring % 2)
            let radius = 40.0 * (ring + 1) + 12.0 * sin(t * 3.0)
            let a = (k % PER_RING) * 15.0 + direction * t * (1.5 - ring * 0.3)
            moveto(handles[k], CX + radius * cos(a), CY + radius * sin(a))
        }
        t += 1
        yield
    }
}

task main() {
    spawn orbit()
}
