# Writes orders.txt: rational points of short Weierstrass curves
# Y^2 = X^3 + a X + b with their orders as PARI/GP's ellorder computes them
# (0 for infinite order). Run from this folder: /usr/bin/python3 orders_make.py
import subprocess

# Curves with torsion subgroups of orders 1..12 among them (the classic
# Mazur examples in short form) and some of positive rank.
CURVES = [(-1, 0), (0, 1), (0, 9), (0, -2), (0, 17), (-2, 0), (-43, 166), (-219, 1654),
          (-1386747, 368636886), (-3, 3), (1, 1), (-7, 10), (-12987, -263466), (-27, 8694),
          (-13392, -1080432), (-1080, 13392)]

# Long Weierstrass models [a1, a2, a3, a4, a6] with torsion Z/10, Z/12 and
# Z/8 x Z/2, written out in short form (X = x + b2/12, Y = y + (a1 x + a3)/2).
LONG = ["[1,0,0,-45,81]", "ellinit([1,0,0,-1070,7812])",
        # Kubert's Tate normal form for order 12 at t = 3: [1 - c, -b, -b, 0, 0]
        "[293/8,-3705/16,-3705/16,0,0]"]

script = []
for model in LONG:
    script.append(
        f'L0=({model});E=ellinit(if(type(L0)=="t_VEC",L0,L0[1..5]));'
        f'A=-E.c4/48;B=-E.c6/864;T=elltors(E);G=T[3];'
        f'for(i=1,#G,for(m=1,T[2][i],Q=ellmul(E,G[i],m);if(#Q==2,'
        f'X=Q[1]+E.b2/12;Y=Q[2]+(E.a1*Q[1]+E.a3)/2;print(A," ",B," ",X," ",Y," ",ellorder(E,Q)))));'
        f'Lr=ellratpoints(E,30);for(i=1,min(#Lr,4),Q=Lr[i];if(#Q==2,'
        f'X=Q[1]+E.b2/12;Y=Q[2]+(E.a1*Q[1]+E.a3)/2;print(A," ",B," ",X," ",Y," ",ellorder(E,Q))))')
for a, b in CURVES:
    script.append(
        f'E=ellinit([{a},{b}]);'
        f'T=elltors(E);'
        f'L=ellratpoints(E,60);'
        f'G=T[3];'
        # torsion generators and their multiples, then small points
        f'P=List();'
        f'for(i=1,#G,for(m=1,T[2][i],listput(P,ellmul(E,G[i],m))));'
        f'for(i=1,min(#L,8),listput(P,L[i]));'
        f'for(i=1,#P,if(#P[i]==2,print({a}," ",{b}," ",P[i][1]," ",P[i][2]," ",ellorder(E,P[i]))))')
out = subprocess.run(['gp', '-q', '-f'], input='\n'.join(script) + '\n', capture_output=True, text=True,
                     check=True).stdout
lines = sorted(set(l.strip() for l in out.splitlines() if l.strip()))
with open('orders.txt', 'w') as f:
    f.write('# a b x y order (0: infinite), from PARI/GP ellorder; made by orders_make.py\n')
    for l in lines:
        f.write(l + '\n')
print(len(lines), 'points')
