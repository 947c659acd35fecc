// orbit.pat: phase 4 of patterns/test.lsa in the language -- three rings of
// 40 that the script turns round (400, 250) itself, every ring its own way,
// growing over the phase, with new looks every half second.
const C = 1.0009556883455366   // grow by 2^(1/600) and turn 0.02 rad: g cos 0.02
const S = 0.02002178340922324  // ... and g sin 0.02

let handles[120]
let dx[120] = 0.0
let dy[120] = 0.0

update {
    let t = frame % 600
    if t == 0 {
        for k in 0..120 {
            let r = 30.0 * (k / 40 + 1)
            let a = (k % 40) * 9.0
            dx[k] = r * cos(a)
            dy[k] = r * sin(a)
            handles[k] = fire(400.0 + dx[k], 250.0 + dy[k], 1.2, a)
        }
    } else {
        let change = t % 30 == 0
        let look = t / 30 % 10
        let s = S
        for k in 0..120 {
            if k % 40 == 0 {
                if k == 40 { s = -S } else { s = S }
                look = (look + 3) % 10
            }
            let x = dx[k]
            let y = dy[k]
            let nx = x * C - y * s
            let ny = x * s + y * C
            dx[k] = nx
            dy[k] = ny
            moveto(handles[k], nx + 400.0, ny + 250.0)
            if change {
                sprite(handles[k], look)
            }
        }
    }
}
