first \
second
thirdfourth
  split\
id  \  
after
long\
\
splice end
