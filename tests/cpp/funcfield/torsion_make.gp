\\ Writes torsion_fixtures.txt: points on genus-1 curves with their orders
\\ (ellorder) and doubles (elladd), moved to Y² = 4x³ + b2·x² + 2·b4·x + b6
\\ with Y = 2y + a1·x + a3. Run: gp -q torsion_make.gp > torsion_fixtures.txt
\\ A line: "order | a0 a1 a2 a3 | x Y | x2 Y2" (order 0 = infinite; x2 Y2 the
\\ double, or "inf" when it is the point at infinity).
kubert(b, c) = [1 - c, -b, -b, 0, 0];
out(E, P) = {
  my(e = ellinit(E), n = ellorder(e, P), Q = elladd(e, P, P), a1 = E[1], a3 = E[3]);
  my(f = [e.b6, 2 * e.b4, e.b2, 4]);
  my(Y = 2 * P[2] + a1 * P[1] + a3);
  my(s = Str(n, " | ", f[1], " ", f[2], " ", f[3], " ", f[4], " | ", P[1], " ", Y, " | "));
  if (Q == [0], s = Str(s, "inf"), s = Str(s, Q[1], " ", 2 * Q[2] + a1 * Q[1] + a3));
  print(s);
};
out([0, 0, 0, -1, 0], [0, 0]);
out([0, 0, 0, 0, 1], [0, 1]);
out(kubert(2, 0), [0, 0]);
out(kubert(3, 3), [0, 0]);
out(kubert(2 + 4, 2), [0, 0]);
t = 2; out(kubert(t^3 - t^2, t^2 - t), [0, 0]);
t = 3; out(kubert((2*t - 1)*(t - 1), (2*t - 1)*(t - 1)/t), [0, 0]);
t = 2; c = t^2*(t - 1); out(kubert(c*(t^2 - t + 1), c), [0, 0]);
t = 3; d = t - (t - 1)^2; c = (2*t^3 - 3*t^2 + t)/d; out(kubert(c*t^2/d, c), [0, 0]);
t = 3; m = (3*t - 3*t^2 - 1)/(t - 1); f = m/(1 - t); d = m + t; c = f*(d - 1); out(kubert(c*d, c), [0, 0]);
out([0, 0, 0, 1, 1], [0, 1]);
out([0, 0, 0, 0, -2], [3, 5]);
out([0, 0, 0, -2, 1], [0, 1]);
