let x = 1
update {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
if x > 0 {
x = 2
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
}
